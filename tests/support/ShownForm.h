#pragma once

class Form;

// Shows the form as the program does and makes it the active window, as the operator's click would;
// false when the window system never exposes or activates it.
bool showAndActivate(Form &form);
