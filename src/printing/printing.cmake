# Sources of silent printing, the printer list and the cash drawer (added to the application library).
