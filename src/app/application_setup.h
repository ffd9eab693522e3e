// Application attributes set before the application object exists.
#ifndef APPLICATION_SETUP_H
#define APPLICATION_SETUP_H

// What must be set before the application object exists: scaling with the
// screen's scale factor, so that the window is crisp on high-DPI screens
// while its geometry stays in logical pixels.
void prepareApplication();

// Qt's own texts (its dialogs' buttons, a field's menu, the system's
// reasons it words itself) in Chinese, as the counter's window is: from a
// "translations" folder beside the program (the Windows ZIP), else from
// Qt's. False when neither has them (the texts stay English).
bool installChineseQtTexts();

#endif
