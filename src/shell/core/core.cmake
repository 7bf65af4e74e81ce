# Sources of the shell core's page commands (added to the application library).
