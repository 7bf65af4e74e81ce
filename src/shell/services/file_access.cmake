# Sources of the file access service (added to the application library).
