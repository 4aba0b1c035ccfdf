"""The video tracker end to end on a real video: a short outdoor sequence with seven
pedestrians (PETS 2009 S3-MF1, see Halvern/data/pets09-s3mf1/SOURCE.txt), tracked with
halvern-track's logic from a real pedestrian detector's output for it: boxes and scores, no
ids, with the detector's own misses and false alarms."""
import os
import tempfile

from halvern.eval.metrics import evaluate
from halvern.mot_io import read_mot
from halvern.track.pipeline import track_video

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEQUENCE = os.path.join(ROOT, "Halvern", "data", "pets09-s3mf1")


def main(out_dir=None):
    out_dir = out_dir or tempfile.mkdtemp(prefix="halvern-demo-")
    truth = read_mot(os.path.join(SEQUENCE, "gt", "gt.txt"), unique_ids=True)
    detections = os.path.join(SEQUENCE, "det", "det.txt")

    summary = track_video(os.path.join(SEQUENCE, "video.mp4"), detections,
                          os.path.join(out_dir, "tracks.txt"),
                          annotated=os.path.join(out_dir, "tracks.mp4"))
    print(f"{summary.frames} frames tracked in {summary.seconds:.1f} s "
          f"({summary.frames_per_second:.1f} frames/s)")
    print(f"detections:      {detections}")
    print(f"tracks:          {summary.tracks_path}")
    print(f"annotated video: {summary.annotated_path}")
    for object_id, o in summary.objects.items():
        print(f"  person {object_id}: frames {o.first_frame} to {o.last_frame}, detected in "
              f"{o.matched}, filled in {o.filled}")
    scores = evaluate(truth, read_mot(summary.tracks_path, unique_ids=True))
    switches = int(scores["id_switches"])
    print(f"against the ground truth: MOTA {100 * scores['mota']:.1f}%, "
          f"IDF1 {100 * scores['idf1']:.1f}%, HOTA {100 * scores['hota']:.1f}%, "
          f"{switches} id switch{'' if switches == 1 else 'es'}")


if __name__ == "__main__":
    main()
