/*
 * Turns a manager and a tree name from UTF-8 into a code page's bytes, each function returning a
 * problem text that is empty on success. PlanNamesToLocal first settles the code pages a plan file
 * calls for and sets the run's local code page, then converts the plan's names in the names' own
 * code page.
 */
#include "ctl/manager_names.h"

#include "ctl/plan_file.h"
#include "ctl/problem.h"
#include "ctl/text.h"
#include "text/code_page.h"

namespace {

constexpr size_t kNameMax = 199;

}  // namespace

std::string ManagerNamesToLocal(unsigned codePage, const std::string& manager, const std::string& tree,
                                LocalNames* local) {
  const struct {
    const char* what;
    const std::string& utf8;
    std::string* local;
  } names[] = {{"manager", manager, &local->manager}, {"tree", tree, &local->tree}};
  // Stops at the first name that does not convert, so a bad manager name hides any problem with
  // the tree.
  for (const auto& name : names) {
    if (!text::Utf8ToLocal(codePage, name.utf8, name.local)) {
      return std::string("the ") + name.what + " name " + name.utf8 + " has characters that code page " +
             std::to_string(codePage) + " lacks";
    }
  }
  // Measured on the converted bytes, so a name whose characters take two bytes each in the code
  // page reaches the limit with fewer characters.
  if (local->manager.size() > kNameMax || local->tree.size() > kNameMax) {
    return "a manager or tree name has at most 199 characters";
  }
  return "";
}

std::string PlanNamesToLocal(const std::string& planPath, const PlanHeader& header, unsigned given,
                             LocalNames* local) {
  unsigned codePage = 0;
  unsigned namesCodePage = 0;
  const std::string problem = PlanCodePages(header, given, DefaultCodePage(), &codePage, &namesCodePage);
  if (!problem.empty()) return planPath + ": " + problem;
  // Set before the names are converted, so it holds even when the names then fail.
  SetLocalCodePage(codePage);
  if (header.codePage == 0) {
    TellProblem(planPath + ": an older plan without \"codePage\": its manager and tree names are read as "
                "code page 1252, its agents in code page " + std::to_string(codePage));
  }
  const std::string namesProblem = ManagerNamesToLocal(namesCodePage, header.manager, header.tree, local);
  return namesProblem.empty() ? "" : planPath + ": " + namesProblem;
}
