# Sources of the link opener service (added to the application library).
