#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Quorvel Kelvarro: the core is built; there is no application window yet.\n";
    return 0;
}
