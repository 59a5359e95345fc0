// Above zero while a slider or the divider is being dragged: the grid lays out lightly then.
#pragma once

extern long long PMLiveResizeCount;
