#pragma once

// What a view is doing with its current row.
enum class ViewState {
    Inactive, // closed: no current row
    Browse,
    Edit,     // changing the current row; the changes live in the edit buffer until posted
    Insert,   // a new row that exists only in the edit buffer
};
