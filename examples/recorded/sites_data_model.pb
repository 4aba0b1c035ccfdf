€Ð•ÿ¼1æ!"

Site*
name*	
shapez


globalid