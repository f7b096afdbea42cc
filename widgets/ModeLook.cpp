/*
 * Switches a grid or a memo between viewing and editing by setting its read-only state and colours
 * together. Each function sets the same properties as its counterpart, so switching back leaves
 * nothing of the other look behind.
 */
#include "widgets/ModeLook.h"

#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/NamedColors.h"

namespace ModeLook {

void setViewMode(DBGrid &grid)
{
    grid.setReadOnly(true);
    grid.setColor(NamedColors::lime);
    grid.setFixedColor(NamedColors::green);
    grid.setTitleFontColor(NamedColors::white);
}

void setEditMode(DBGrid &grid)
{
    grid.setReadOnly(false);
    grid.setColor(NamedColors::white);
    grid.setFixedColor(NamedColors::silver);
    grid.setTitleFontColor(NamedColors::black);
}

void setViewMode(DBMemo &memo)
{
    memo.setReadOnly(true);
    memo.setColor(NamedColors::lime);
}

void setEditMode(DBMemo &memo)
{
    memo.setReadOnly(false);
    memo.setColor(NamedColors::white);
}

} // namespace ModeLook
