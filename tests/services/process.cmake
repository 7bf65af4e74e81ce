# Tests of the process service.
