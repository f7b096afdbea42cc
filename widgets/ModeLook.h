#pragma once

class DBGrid;
class DBMemo;

// The two looks a data window switches between. View mode: read-only, lime cells on green titles with
// white title text. Edit mode: accepts typing, white cells on silver titles with black title text.
namespace ModeLook {
void setViewMode(DBGrid &grid);
void setEditMode(DBGrid &grid);
void setViewMode(DBMemo &memo);
void setEditMode(DBMemo &memo);
} // namespace ModeLook
