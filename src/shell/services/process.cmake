# Sources of the process service (added to the application library).
