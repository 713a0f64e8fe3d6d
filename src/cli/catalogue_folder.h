// Where the command line finds the catalogue ("prgplus.lst", "schf.lst"):
// the folder --catalogue names; else the first of the working folder (as
// the screen program looks), $VERTAN_DATA and the installed data folder
// (share/vertan beside the bin/ folder of the running program) that holds
// "prgplus.lst".
#pragma once

#include <string>
#include <vector>

// The folders looked in, in order (the one chosen alone when `chosen` is not
// empty).
std::vector<std::string> CatalogueFolders(const std::string& chosen);

// The first of them that holds the chip list; empty when none does.
std::string FindCatalogueFolder(const std::string& chosen);
