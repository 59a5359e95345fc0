// A model file that reaches for the toolkit's widgets: the layer check must refuse it.
#include <QMenu>
