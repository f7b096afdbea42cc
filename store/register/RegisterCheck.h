#pragma once

#include "store/engine/Engine.h"

#include <QString>

// Checks the register in this directory as it stands, reading only: nothing is created or changed, also
// when the directory or its database is missing, damaged or read-only.
FullCheck CheckRegister(const QString &directory);
