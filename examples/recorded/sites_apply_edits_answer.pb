1
Site)²duplicate name"

8

8