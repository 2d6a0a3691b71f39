// Windows backend of the platform layer (filled in by its own files).
