#pragma once

class QDialog;
class QWidget;

// Where the programs' dialogs and secondary windows go on screen: above the
// window that stays on top of the others (the chat window), and wholly within
// the available area of their screen.
namespace placement {

// The window a dialog asked for over `parent` belongs to: the modal dialog open
// at the time; else, when `parent`'s window does not stay on top, a visible
// window that does (the chat window); else `parent`.
QWidget *dialogOwner(QWidget *parent);

// Gives `window` the stays-on-top flag when its owner stays on top, so that it
// shows above it. Call it before the window is shown.
void stayAboveOwner(QWidget *window);

// Moves a top-level window (shrinking it where it is larger) so that it lies
// wholly within the available area of its screen.
void keepOnScreen(QWidget *window);

// Runs a dialog modally, kept on screen once it shows; its result.
int execOnScreen(QDialog &dialog);

} // namespace placement
