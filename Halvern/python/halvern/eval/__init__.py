"""Tracking metrics of a tracker output against ground truth, and the halvern-eval command."""
