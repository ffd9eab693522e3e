// Application attributes set before the application object exists.
#ifndef APPLICATION_SETUP_H
#define APPLICATION_SETUP_H

// What must be set before the application object exists: scaling with the
// screen's scale factor, so that the window is crisp on high-DPI screens
// while its geometry stays in logical pixels.
void prepareApplication();

#endif
