#include "ctl/commands/manager_names.h"

#include "ctl/base/problem.h"
#include "ctl/base/text.h"
#include "ctl/plan/plan_file.h"
#include "text/code_page.h"

namespace {

constexpr size_t kNameMax = 199;

// The code pages apply and restore work in. The run's (`*codePage`) is the
// plan's, which a --code-page (`given`, 0 for none) may only repeat. A plan
// made before plans recorded their code page names none: then `given` or
// the default serves, and the plan's manager and tree names are taken back
// to local text through Windows-1252 (`*namesCodePage`), as the regatectl
// that wrote them had read them, which gives their very bytes whatever the
// workstation's code page. "" or the problem.
std::string PlanCodePages(const PlanHeader& header, unsigned given, unsigned defaultCodePage,
                          unsigned* codePage, unsigned* namesCodePage) {
  if (header.codePage == 0) {
    *codePage = given != 0 ? given : defaultCodePage;
    *namesCodePage = text::kWesternCodePage;
    return "";
  }
  if (given != 0 && given != header.codePage) {
    return "--code-page " + std::to_string(given) + ": the plan was made in code page " +
           std::to_string(header.codePage);
  }
  *codePage = header.codePage;
  *namesCodePage = header.codePage;
  return "";
}

}  // namespace

std::string ManagerNamesToLocal(unsigned codePage, const std::string& manager, const std::string& tree,
                                LocalNames* local) {
  const struct {
    const char* what;
    const std::string& utf8;
    std::string* local;
  } names[] = {{"manager", manager, &local->manager}, {"tree", tree, &local->tree}};
  for (const auto& name : names) {
    if (!text::Utf8ToLocal(codePage, name.utf8, name.local)) {
      return std::string("the ") + name.what + " name " + name.utf8 + " has characters that code page " +
             std::to_string(codePage) + " lacks";
    }
  }
  if (local->manager.size() > kNameMax || local->tree.size() > kNameMax) {
    return "a manager or tree name has at most 199 characters";
  }
  return "";
}

std::string PlanNamesToLocal(const std::string& planPath, const PlanHeader& header, unsigned given,
                             LocalNames* local, unsigned* codePage) {
  unsigned namesCodePage = 0;
  const std::string problem = PlanCodePages(header, given, DefaultCodePage(), codePage, &namesCodePage);
  if (!problem.empty()) return planPath + ": " + problem;
  if (header.codePage == 0) {
    TellProblem(planPath + ": an older plan without \"codePage\": its manager and tree names are read as "
                "code page 1252, its agents in code page " + std::to_string(*codePage));
  }
  const std::string namesProblem = ManagerNamesToLocal(namesCodePage, header.manager, header.tree, local);
  return namesProblem.empty() ? "" : planPath + ": " + namesProblem;
}
