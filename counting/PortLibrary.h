#pragma once

#include "PortEntries.h"

#include <QString>

// The Port library with every entry bound; nullptr where it can't serve, and
// `error` says so in windlog's words, with what to do about it.
const PortEntries *BindPortLibrary(QString &error);
