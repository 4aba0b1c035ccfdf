"""The status of a track in the tracker's results."""

STATUS_TRACKING = 16   # following its object
STATUS_SEARCHING = 8   # lost, being searched for
STATUS_LOST = 0        # lost for good
