// The placement terms every window of the launcher is built with.
//
// A widget is laid out in its parent widget (which must be set before the
// call). Its natural size is its size hint, widened to its minimum size and
// capped by its maximum, so a widget given a fixed size keeps that size.
//
// - stack: laid out top to bottom in the parent in the order the calls are
//   made, each centred horizontally at its natural size (narrowed to the
//   parent's width if wider), with `padding` pixels above and below.
// - stack_against_bottom: the same, taking the lowest free strip instead.
//   Both kinds share one free area, in the order of the calls, so neither
//   covers a strip the other has taken.
// - place_at: the widget's centre sits at the fraction (x, y) of the
//   parent's size, at its natural size or, when sized, at the fraction
//   (width, height) of the parent's size. Placed widgets take no part in
//   stacking.
//
// Where widgets overlap, the one created later is drawn over the earlier one.
// The parent applies the placements again whenever it is resized or the
// natural size of one of its widgets changes, so windows stay right when the
// user resizes them.
#pragma once

class QWidget;

void stack(QWidget* widget, int padding = 0);
void stack_against_bottom(QWidget* widget, int padding = 0);
void place_at(QWidget* widget, double x, double y);
void place_at(QWidget* widget, double x, double y, double width, double height);
