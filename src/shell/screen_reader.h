// Names for screen readers that every window of the program gets, whatever screen builds it.
//
// GTK 4.8 sends a screen reader, as an object's name, its accessible label followed by the labels of the widgets
// that label it, joined by spaces; with neither, the name of the widget's class ("gtkmm__GtkButton",
// "GtkColumnListView") for any object that is not a plain container. So a button whose face is an icon and a text,
// a table, a scroll pane or a list row is read by its class, and a control given a name beside the label GTK links
// to it reads it twice. A form row's text input, which GTK leaves out of the tree, reports no focused object.
#pragma once

namespace dorvik {

// From now on, every widget shown in the process that takes the focus and has no name gets one a person would
// say (the texts it shows, else its tooltip or placeholder, else for a table, list or pane the name of what it
// belongs to); a control named twice keeps the name it was given; a form row's text input reports the focus under
// the row's title. Runs once; call it after GTK is initialised.
void nameControlsForScreenReaders();

}  // namespace dorvik
