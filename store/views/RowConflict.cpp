/*
 * Builds the messages for a refused save or deletion, and the captions by which fields are shown
 * to the operator. Each message contains the words "другим оператором", by which
 * CheckLogsAgainstRegister recognises a refusal, so a rewording must keep them.
 */
#include "store/views/RowConflict.h"

using namespace Qt::StringLiterals;

namespace {

QString withValues(const QString &sentence, const QStringList &typed)
{
    // With nothing typed the heading is left out too, so that it does not stand above an empty
    // list.
    if (typed.isEmpty())
        return sentence;
    return sentence + u"\nВаши значения:\n"_s + typed.join(u'\n');
}

} // namespace

RowConflict RowConflict::changedWhileEditing(const QStringList &typed)
{
    // An empty list means the values are still in the edit buffer, so the message can offer saving
    // again; otherwise the typed values are handed back in the text.
    if (typed.isEmpty()) {
        return RowConflict(u"Запись изменена другой программой или другим оператором, пока вы её правили: ваши "
                           "изменения не сохранены. В полях теперь запись, какой она стала, и ваши значения там, "
                           "где вы их вводили; сохраните ещё раз, чтобы записать их, или отмените правку."_s);
    }
    return RowConflict(withValues(
        u"Запись изменена другой программой или другим оператором, пока вы её правили, и больше не входит в "
        "этот список: ваши изменения не сохранены."_s,
        typed));
}

RowConflict RowConflict::deletedWhileEditing(const QStringList &typed)
{
    return RowConflict(withValues(u"Запись удалена другой программой или другим оператором, пока вы её правили: "
                                  "ваши изменения не сохранены."_s,
                                  typed));
}

RowConflict RowConflict::changedBeforeRemoval()
{
    return RowConflict(u"Запись изменена другой программой или другим оператором после того, как вы её открыли, "
                       "и не удалена. Показано, какой она стала."_s);
}

QString RowConflict::captionOf(const QString &field)
{
    static const QList<std::pair<QString, QString>> captions = {
        {u"Teleph"_s, u"Телефоны"_s},          {u"Status"_s, u"Статус"_s},
        {u"Name"_s, u"Название (имя)"_s},      {u"Address"_s, u"Доп. информация"_s},
        {u"TelNoSpase"_s, u"Номера без разделителей"_s}};
    for (const auto &[name, caption] : captions) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return caption;
    }
    // A field without a caption goes by its own name.
    return field;
}
