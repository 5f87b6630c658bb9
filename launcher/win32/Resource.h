#pragma once
// Resource identifiers shared by Launcher.rc and the code.
#define IDS_EXTRACTING_FILES 100
