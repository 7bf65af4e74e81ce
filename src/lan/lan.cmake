# Sources of the LAN phone server (added to the application library).
