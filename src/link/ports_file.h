// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds "vertan.ports", the file that names the devices of
// COM1 and COM2: the working folder first (a folder set up for one machine or
// one job keeps its own), else the user's configuration folder,
// $XDG_CONFIG_HOME/vertan/ (~/.config/vertan/ when XDG_CONFIG_HOME is unset,
// empty or not an absolute path), so that an installed vertan reaches its
// adapter from any folder.
#pragma once

#include <string>

inline constexpr char kPortsFileName[] = "vertan.ports";

// The user's own "vertan.ports" in the configuration folder; empty when
// neither XDG_CONFIG_HOME nor HOME gives a folder. The file need not exist.
std::string UserPortsFile();

// The "vertan.ports" to read: the working folder's when it is there as a
// regular file, else UserPortsFile(). Reads the environment on every call.
std::string PortsFilePath();
