#pragma once

// True while the wizard runs a restore, false while it runs a backup; only the home buttons set it.
extern bool RestoreMode;

// The one window (being built); pages reach it through fmMain.
class TfmMain;
extern TfmMain *fmMain;
