#pragma once
// Small windows of the route panel: the number badge of a route-point row, the
// text links "новый поиск" and "добавить еще точку", the transport kind
// options, the push buttons and the captions of the cost inputs, all drawn on
// the panel's own background.
#include "platform/ui/controls.h"

#include <string>

// Message a route link sends its parent; wParam points to the link name.
constexpr UINT WM_ROUTE_LINK = 0x9DC;

// Shows a registered bitmap resource centred on the panel's background.
class CRouteBadge : public CStatic
{
public:
    void SetResource(UINT id);
    UINT Resource() const { return m_resource; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    UINT m_resource = 0;
};

// Underlined link text; a click while enabled sends WM_ROUTE_LINK.
class CRouteLink : public CStatic
{
public:
    void SetLinkName(const std::string& name) { m_name = name; }
    const std::string& LinkName() const { return m_name; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    std::string m_name;
};

// Round option mark with its text; the check logic stays the button's.
class CRouteRadio : public CButton
{
protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// Flat push button: a filled main action, or the small cross of a row.
class CRouteButton : public CButton
{
public:
    enum class Look
    {
        Main,
        Remove
    };
    void SetLook(Look look) { m_look = look; }
    Look GetLook() const { return m_look; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    Look m_look = Look::Main;
};

// Caption of an input, in muted text on the panel's background.
class CRouteCaption : public CStatic
{
protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};
