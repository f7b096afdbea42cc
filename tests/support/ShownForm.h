#pragma once

class Form;
class QWidget;

// Makes a shown window the active one, as the operator's click would; false when the window system never
// exposes or activates it.
bool makeActive(QWidget &window);
// Shows the form as the program does and makes it the active window.
bool showAndActivate(Form &form);
