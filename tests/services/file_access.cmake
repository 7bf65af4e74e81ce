# Tests of the file access service.
