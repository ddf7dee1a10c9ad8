#include "uMain.h"

bool RestoreMode = false;
TfmMain *fmMain = nullptr;
