#pragma once

#include <QString>

// The alias AgenstvoVivazu: the directory that holds the register, its help text and nothing else.
namespace Alias {
inline constexpr const char16_t *name = u"AgenstvoVivazu";
inline constexpr const char *environmentVariable = "AGENSTVOVIVAZU";

// The environment variable names the directory when set; otherwise a folder of the alias's name in the
// user's data location.
QString directory();
// Makes the directory and makes it the working directory; a directory without a register also gets the
// shipped help text read.me, unless it has one.
// StoreError when the directory cannot be made or entered.
void prepare(const QString &directory);
} // namespace Alias
