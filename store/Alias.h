#pragma once

#include <QString>
#include <memory>

class Database;
class Progress;

// The alias AgenstvoVivazu: the directory that holds the register, its help text and nothing else.
namespace Alias {
inline constexpr const char16_t *name = u"AgenstvoVivazu";
inline constexpr const char *environmentVariable = "AGENSTVOVIVAZU";

// The environment variable names the directory when set; otherwise a folder of the alias's name in the
// user's data location.
QString directory();
// Makes the directory and makes it the working directory.
// StoreError when the directory cannot be made or entered.
void prepare(const QString &directory);
// Prepares the directory and opens its register. A register made just now also gets the shipped help text
// read.me (the installed copy, else the built-in one), unless the directory has one; afterwards read.me is
// the operator's own file.
std::unique_ptr<Database> openRegister(const QString &directory, Progress *progress = nullptr);
} // namespace Alias
