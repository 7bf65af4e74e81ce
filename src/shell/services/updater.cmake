# Sources of the updater service (added to the application library).
