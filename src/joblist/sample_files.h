#pragma once

class SettingsStore;

// Records the sample files that come with the program in the "Snapshot"
// setting, once. The recording itself arrives with sample-file support; for now
// start-up calls this and nothing is recorded.
void RecordSampleFiles(const SettingsStore &settings);
