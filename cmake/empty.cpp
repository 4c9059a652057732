// The one source of a library whose folder has none of its own, since CMake makes no library
// without a source.
