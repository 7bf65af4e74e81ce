# Tests of the link opener service.
