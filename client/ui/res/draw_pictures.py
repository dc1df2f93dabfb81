#!/usr/bin/python3
"""Draws the wizard's pictures and the client's icon: the header band picture (513 x 57,
BMP), the side picture of the outer pages (164 x 314, JPEG) and the icon (16, 24, 32, 48 and
256 pixels). Run it again after changing it; the results are kept beside it.

    /usr/bin/python3 client/ui/res/draw_pictures.py
"""
import math
import pathlib

from PIL import Image, ImageDraw, ImageFilter

HERE = pathlib.Path(__file__).resolve().parent
DEEP = (16, 62, 110)
MID = (33, 112, 168)
LIGHT = (120, 190, 222)
PALE = (232, 243, 250)
WHITE = (255, 255, 255)
SUPERSAMPLE = 4


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=blend(top, bottom, y / max(1, height - 1)))
    return image


def refresh_mark(size, colour, width_ratio=0.16, background=None):
    """Two arcs chasing each other with arrow heads: the sign of an update. Drawn large and
    scaled down, so that its edges are smooth at every size."""
    big = size * SUPERSAMPLE
    image = Image.new("RGBA", (big, big), background or (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    margin = big * 0.16
    stroke = max(1, round(big * width_ratio))
    box = [margin, margin, big - margin, big - margin]
    radius = (big - 2 * margin) / 2
    centre = big / 2
    for start in (200, 20):
        draw.arc(box, start=start, end=start + 125, fill=colour, width=stroke)
        # The arrow head at the arc's end, pointing along the circle.
        angle = math.radians(start + 125)
        tip_x = centre + radius * math.cos(angle) - stroke / 2 * math.cos(angle)
        tip_y = centre + radius * math.sin(angle) - stroke / 2 * math.sin(angle)
        tangent = angle + math.pi / 2
        head = stroke * 1.35
        points = [
            (tip_x + head * math.cos(tangent), tip_y + head * math.sin(tangent)),
            (tip_x + head * 0.95 * math.cos(angle), tip_y + head * 0.95 * math.sin(angle)),
            (tip_x - head * 0.95 * math.cos(angle), tip_y - head * 0.95 * math.sin(angle)),
        ]
        draw.polygon(points, fill=colour)
    return image.resize((size, size), Image.LANCZOS)


def icon_image(size):
    big = size * SUPERSAMPLE
    tile = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, big - 1, big - 1], radius=big * 0.22, fill=255)
    gradient = vertical_gradient((big, big), MID, DEEP).convert("RGBA")
    tile.paste(gradient, (0, 0), mask)
    tile = tile.resize((size, size), Image.LANCZOS)
    mark = refresh_mark(size, WHITE + (255,), width_ratio=0.13 if size >= 32 else 0.17)
    tile.alpha_composite(mark)
    return tile


def draw_icon():
    sizes = [16, 24, 32, 48, 256]
    images = [icon_image(s) for s in sizes]
    images[-1].save(HERE / "norvane.ico", format="ICO", sizes=[(s, s) for s in sizes],
                    append_images=images[:-1])


def soft_circles(image, circles):
    layer = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    for (x, y, r, colour) in circles:
        draw.ellipse([x - r, y - r, x + r, y + r], fill=colour)
    layer = layer.filter(ImageFilter.GaussianBlur(2))
    image.alpha_composite(layer)


def draw_side_picture():
    width, height = 164, 314
    image = vertical_gradient((width, height), MID, DEEP).convert("RGBA")
    soft_circles(image, [(130, 40, 70, LIGHT + (40,)), (20, 250, 90, LIGHT + (28,)),
                         (150, 300, 50, WHITE + (18,))])
    # A few gentle rings, like ripples of a new version spreading.
    rings = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(rings)
    for i, r in enumerate((46, 66, 86, 106)):
        draw.ellipse([82 - r, 120 - r, 82 + r, 120 + r], outline=WHITE + (52 - i * 11,), width=1)
    image.alpha_composite(rings)
    mark = refresh_mark(72, WHITE + (255,), width_ratio=0.13)
    image.alpha_composite(mark, (46, 84))
    image.convert("RGB").save(HERE / "side.jpg", quality=92, subsampling=0)


def draw_header_picture():
    width, height = 513, 57
    image = Image.new("RGBA", (width, height), WHITE + (255,))
    # White on the left, where the page's title and subtitle are written; a pale wash towards
    # the mark on the right.
    wash = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(wash)
    for x in range(width):
        t = max(0.0, (x - 300) / (width - 300))
        draw.line([(x, 0), (x, height)], fill=PALE + (round(255 * t * t),))
    image.alpha_composite(wash)
    badge = icon_image(41)
    image.alpha_composite(badge, (width - 41 - 10, 8))
    image.convert("RGB").save(HERE / "header.bmp")


if __name__ == "__main__":
    draw_icon()
    draw_side_picture()
    draw_header_picture()
