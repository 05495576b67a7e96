// The program's version, shown in the banner; the build passes it from project(VERSION).
#pragma once

#ifndef QELVOR_VERSION_TEXT
#error "the build defines QELVOR_VERSION_TEXT from the project's version"
#endif

constexpr const char* QELVOR_VERSION = QELVOR_VERSION_TEXT;
