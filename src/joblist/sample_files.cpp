/*
 * Accepts the settings store and returns without reading or writing anything.
 */
#include "joblist/sample_files.h"

void RecordSampleFiles(const SettingsStore &)
{
}
