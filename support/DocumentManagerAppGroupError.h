#pragma once

namespace lorvane {

// What goes wrong when files are handed over through the shared directory.
// Equality and hashing follow the case alone.
enum class DocumentManagerAppGroupError {
    sharedDirectoryNotFound,  // the app group has no container to hold it
    failedToSaveData,         // the write of one file failed
};

} // namespace lorvane
