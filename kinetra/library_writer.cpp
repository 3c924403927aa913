// The library writer.
