// Control surface of the print-services emulator, for kvtree and the tests.
// The tool itself never includes this header: it sees only printsvc/.
//
// A tree named T lives in the SQLite file "T.kvtree" in the tree directory
// (the working directory unless a test sets another one).

#ifndef REGATE_EMULATOR_KVEMU_H_
#define REGATE_EMULATOR_KVEMU_H_

#include <string>
#include <vector>

// Directory in which the emulated directory looks for "<tree>.kvtree" files;
// empty means the working directory.
void KvEmuSetTreeDirectory(const std::string& dir);

// Forgets every handle and closes every open tree, as a new process would
// start (for in-process tests).
void KvEmuReset();

// Creates the tree file `treeFile` from fixture JSON. Refuses to overwrite an
// existing file. Returns "" on success, otherwise a one-line message naming
// the problem (and then no file is left behind).
std::string KvEmuCreateTree(const std::string& treeFile,
                            const std::string& fixtureJson);

// The tree's current state as fixture JSON (pretty-printed). On failure
// returns "" and sets *error to a one-line message.
std::string KvEmuExportTree(const std::string& treeFile, std::string* error);

// The recorded calls of a tree with "journal": true, oldest first. One line
// per call: the operation name first, then key=value fields that identify
// objects and attributes (object=<id>, class=<dotted oid>, attr=<dotted oid>,
// key=<n>, ...), and "status=<n>" last.
std::vector<std::string> KvEmuJournal(const std::string& treeFile,
                                      std::string* error);

#endif  // REGATE_EMULATOR_KVEMU_H_
