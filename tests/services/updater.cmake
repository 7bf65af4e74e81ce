# Tests of the updater service.
