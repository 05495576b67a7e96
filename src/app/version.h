// The program's version, shown in the banner.
#pragma once

constexpr const char* QELVOR_VERSION = "1.0.0";
