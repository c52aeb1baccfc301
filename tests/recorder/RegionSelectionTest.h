/*
 * Declares the class whose private slots Qt Test runs as test functions, in the order they stand
 * here. A slot ending in _data fills the table for its namesake, which then runs once for each
 * row.
 */
#pragma once
// Region selection and the region outline against the test display.

#include <QObject>

namespace lumo::test {

class RegionSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void xdotoolDragOnTheFrozenPictureSetsBoxesAndSettings();
  void dragsGiveTheBandsRectangle_data();
  void dragsGiveTheBandsRectangle();
  void escapeEndsTheSelectionAndRestartsThePoll();
  void bandIsDrawnByExclusiveOrOverTheHeldPicture();
  void showRegionRingsTheRegionFromOutside();
  void presetsShowAOnePixelOutline();
  void leavingABoxShowsTheOutlineAndFocusesStart();
  void aBoxWithoutIntegerShowsTheErrorAndNoOutline();
  void regionBoxesTakeOnlyDigits_data();
  void regionBoxesTakeOnlyDigits();
};

}  // namespace lumo::test
