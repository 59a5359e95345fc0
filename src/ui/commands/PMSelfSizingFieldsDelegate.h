// The text delegate of the self-sizing fields of the info panel and the preferences: the
// limits of their heights and what follows when one of them changed its height. One for
// the program (`shared()`). Main thread only.
#pragma once

#include "ui/kit/PMSizeAdjustingTextField.h"

class PMSelfSizingFieldsDelegate : public PMSizeAdjustingTextFieldDelegate {
public:
    static PMSelfSizingFieldsDelegate& shared();

    // The names pattern of the preferences keeps to one line; any other field the default.
    std::optional<double> maximumHeightForTextField(QWidget* textField) override;
    // A batch-rename find field or a meta-reference token field that changed its height:
    // the view that holds it grows or shrinks to hold its subviews with a 10-point bottom
    // margin; inside a scroll view the document follows and, once the outermost change is
    // through, the fields of the view fit themselves again.
    bool textFieldDidResizeAndMoveSiblingsByDelta(QWidget* textField, double delta) override;

    // How deep the resizes are nested now.
    unsigned long nestingLevel() const { return _textFieldResizeNestingLevel; }

private:
    unsigned long _textFieldResizeNestingLevel = 0;
};
