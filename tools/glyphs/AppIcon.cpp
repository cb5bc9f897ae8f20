#include "tools/glyphs/AppIcon.h"

namespace glyphs {

std::string appIconSvg() {
    // The paw is drawn on a 24-unit grid, like the glyphs, and scaled up into the square.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs>
<linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#f7a24b"/>
<stop offset="1" stop-color="#d9622b"/>
</linearGradient>
</defs>
<rect x="24" y="24" width="464" height="464" rx="104" fill="url(#ground)"/>
<rect x="24" y="24" width="464" height="464" rx="104" fill="none" stroke="#b44a1c" stroke-opacity="0.35" stroke-width="8"/>
<g transform="translate(256 268) scale(14.5) translate(-12 -12.6)" fill="#fff4e2">
<path d="M12 12.3c-2.7 0-5.6 3.3-5.6 5.8 0 1.6 1.2 2.5 2.7 2.5 1.2 0 1.9-.6 2.9-.6s1.7.6 2.9.6c1.5 0 2.7-.9 2.7-2.5 0-2.5-2.9-5.8-5.6-5.8Z"/>
<ellipse cx="4.9" cy="10.6" rx="1.9" ry="2.4" transform="rotate(-25 4.9 10.6)"/>
<ellipse cx="8.9" cy="5.9" rx="2" ry="2.6" transform="rotate(-8 8.9 5.9)"/>
<ellipse cx="15.1" cy="5.9" rx="2" ry="2.6" transform="rotate(8 15.1 5.9)"/>
<ellipse cx="19.1" cy="10.6" rx="1.9" ry="2.4" transform="rotate(25 19.1 10.6)"/>
</g>
</svg>
)svg";
}

} // namespace glyphs
